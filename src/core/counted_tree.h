// A sequence of small trivially copyable records in the order its user
// keeps (each record goes in at the place a search of the sequence found),
// held in a B+ tree whose inner nodes count the records below each child
// and copy each child's first record: the record at a rank, the search of
// a sorted sequence by a predicate, insertion and removal at a rank each
// cost O(log N) (amortised: a node that fills is split, a tree left sparse
// by removals is built again compactly); a walk in order costs O(1) a
// record.  The kept listing's names and walk keys (directory_names.h).
//
// Held by value in zero-filled process-wide state: no constructor or
// destructor runs, and release() frees the nodes.  An allocation that fails
// leaves the tree as it was and the call answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace sysmgrcmi::core {

template <typename T>
class CountedTree {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr uint32_t kLeafCapacity = 64;
    static constexpr uint32_t kFanout = 32;

    size_t size() const { return size_; }

    // The record at rank (below size()).
    const T &at(size_t rank) const {
        uint32_t offset = 0;
        return leaf_at(rank, offset, nullptr)->items[offset];
    }

    // The rank of the first record for which before(record) is false; the
    // records for which it holds must all come first.
    template <typename Before>
    size_t partition_point(Before &&before) const {
        if (root_ == nullptr) return 0;
        size_t rank = 0;
        const void *node = root_;
        for (uint32_t level = height_; level > 1; --level) {
            const Inner *in = static_cast<const Inner *>(node);
            const uint32_t low =
                first_not_before(in->firsts, in->count, before);
            if (low == 0) return rank;
            for (uint32_t i = 0; i + 1 < low; ++i) rank += in->sizes[i];
            node = in->kids[low - 1];
        }
        const Leaf *leaf = static_cast<const Leaf *>(node);
        return rank + first_not_before(leaf->items, leaf->count, before);
    }

    // Calls visit(rank, record) for each record from rank on, in order,
    // until it returns false.
    template <typename Visit>
    void each_from(size_t rank, Visit &&visit) const {
        if (rank >= size_) return;
        uint32_t offset = 0;
        for (const Leaf *leaf = leaf_at(rank, offset, nullptr); leaf != nullptr;
             leaf = leaf->next, offset = 0)
            for (; offset < leaf->count; ++offset, ++rank)
                if (!visit(rank, leaf->items[offset])) return;
    }

    // Calls change(record) for every record, in order; change must keep
    // the order (the first records the inner nodes copy are changed too).
    template <typename Change>
    void change_each(Change &&change) {
        change_below(root_, height_, change);
    }

    // Makes the (empty) tree hold items[0..n), in that order, in full
    // nodes; false, empty, when a node cannot be had.
    bool build(const T *items, size_t n) {
        release();
        if (n == 0) return true;
        // The leaves, then each level of inner nodes over the one below,
        // until one node is the root; nodes kept in a list of their own.
        const size_t leaves = (n + kLeafCapacity - 1) / kLeafCapacity;
        void **level = static_cast<void **>(malloc(leaves * sizeof(void *)));
        if (level == nullptr) return false;
        Leaf *previous = nullptr;
        for (size_t i = 0; i < leaves; ++i) {
            Leaf *leaf = new_node<Leaf>();
            if (leaf == nullptr) {
                for (size_t j = 0; j < i; ++j) free(level[j]);
                free(level);
                return false;
            }
            const size_t from = i * kLeafCapacity;
            leaf->count = static_cast<uint32_t>(
                n - from < kLeafCapacity ? n - from : kLeafCapacity);
            memcpy(leaf->items, items + from, leaf->count * sizeof(T));
            leaf->prev = previous;
            if (previous != nullptr) previous->next = leaf;
            previous = leaf;
            level[i] = leaf;
        }
        size_t count = leaves;
        uint32_t levels = 1;
        while (count > 1) {
            const size_t parents = (count + kFanout - 1) / kFanout;
            for (size_t p = 0; p < parents; ++p) {
                Inner *in = new_node<Inner>();
                if (in == nullptr) {
                    // The nodes made so far hang from this level's first
                    // p parents and the rest of the level below.
                    for (size_t j = 0; j < p; ++j)
                        free_below(level[j], levels + 1);
                    for (size_t j = p * kFanout; j < count; ++j)
                        free_below(level[j], levels);
                    free(level);
                    return false;
                }
                const size_t first = p * kFanout;
                const size_t kids =
                    count - first < kFanout ? count - first : kFanout;
                for (size_t k = 0; k < kids; ++k)
                    set_child(in, static_cast<uint32_t>(k), level[first + k],
                              levels);
                in->count = static_cast<uint32_t>(kids);
                level[p] = in;
            }
            count = parents;
            ++levels;
        }
        root_ = level[0];
        free(level);
        size_ = n;
        leaves_ = leaves;
        height_ = levels;
        return true;
    }

    // Puts value at rank (at most size()); false, unchanged, when a node
    // cannot be had.
    bool insert(size_t rank, const T &value) {
        if (root_ == nullptr) {
            Leaf *leaf = new_node<Leaf>();
            if (leaf == nullptr) return false;
            root_ = leaf;
            height_ = 1;
            leaves_ = 1;
        }
        if (height_ >= kMaxHeight && !rebuild()) return false;
        Step path[kMaxHeight];
        uint32_t offset = 0;
        Leaf *leaf = leaf_at(rank, offset, path);
        // The nodes a split may need, had before anything changes.
        uint32_t needed = leaf->count == kLeafCapacity ? 1 : 0;
        for (uint32_t level = height_ - 1; needed != 0; --level) {
            if (level == 0 || path[level - 1].node->count < kFanout) {
                needed += level == 0 ? 1 : 0;
                break;
            }
            ++needed;
        }
        void *spare[kMaxHeight + 1] = {};
        for (uint32_t i = 0; i < needed; ++i)
            if ((spare[i] = malloc(sizeof(Inner) > sizeof(Leaf)
                                       ? sizeof(Inner)
                                       : sizeof(Leaf))) == nullptr) {
                for (uint32_t j = 0; j < i; ++j) free(spare[j]);
                return false;
            }
        uint32_t used = 0;

        // The child a level gets besides the one it had (after a split).
        void *carried = nullptr;
        if (leaf->count < kLeafCapacity) {
            put(leaf->items, leaf->count, offset, value);
            ++leaf->count;
        } else {
            Leaf *right = static_cast<Leaf *>(spare[used++]);
            // At the leaf's end only the new record moves on (records put
            // in order fill their leaves); elsewhere half of them do.
            const uint32_t split =
                offset == kLeafCapacity ? kLeafCapacity : kLeafCapacity / 2;
            right->count = kLeafCapacity - split;
            memcpy(right->items, leaf->items + split, right->count * sizeof(T));
            leaf->count = split;
            right->prev = leaf;
            right->next = leaf->next;
            if (leaf->next != nullptr) leaf->next->prev = right;
            leaf->next = right;
            ++leaves_;
            if (offset <= split && split < kLeafCapacity) {
                put(leaf->items, leaf->count, offset, value);
                ++leaf->count;
            } else {
                put(right->items, right->count, offset - split, value);
                ++right->count;
            }
            carried = right;
        }
        // Up the path: a child that split is counted again (what it kept),
        // every other has one record more.
        void *child = leaf;
        for (uint32_t level = height_ - 1; level > 0; --level) {
            Inner *in = path[level - 1].node;
            const uint32_t index = path[level - 1].index;
            const uint32_t levels = height_ - level;
            if (carried != nullptr)
                in->sizes[index] = size_of(child, levels);
            else
                ++in->sizes[index];
            in->firsts[index] = first_of(child, levels);
            if (carried != nullptr)
                carried =
                    add_child(in, index + 1, carried, levels, spare, used);
            child = in;
        }
        if (carried != nullptr) {
            // The root split: a new root over the two.
            Inner *root = static_cast<Inner *>(spare[used++]);
            root->count = 0;
            const uint32_t below = height_;
            set_child(root, 0, root_, below);
            set_child(root, 1, carried, below);
            root->count = 2;
            root_ = root;
            ++height_;
        }
        ++size_;
        for (; used < needed; ++used) free(spare[used]);
        return true;
    }

    // Takes the record at rank (below size()) out.
    void erase(size_t rank) {
        Step path[kMaxHeight];
        uint32_t offset = 0;
        Leaf *leaf = leaf_at(rank, offset, path);
        memmove(leaf->items + offset, leaf->items + offset + 1,
                (leaf->count - offset - 1) * sizeof(T));
        --leaf->count;
        --size_;
        void *child = leaf;
        bool gone = leaf->count == 0;
        if (gone) {
            if (leaf->prev != nullptr) leaf->prev->next = leaf->next;
            if (leaf->next != nullptr) leaf->next->prev = leaf->prev;
            free(leaf);
            --leaves_;
        }
        for (uint32_t level = height_ - 1; level > 0; --level) {
            Inner *in = path[level - 1].node;
            const uint32_t index = path[level - 1].index;
            if (gone) {
                memmove(in->sizes + index, in->sizes + index + 1,
                        (in->count - index - 1) * sizeof in->sizes[0]);
                memmove(in->kids + index, in->kids + index + 1,
                        (in->count - index - 1) * sizeof in->kids[0]);
                memmove(in->firsts + index, in->firsts + index + 1,
                        (in->count - index - 1) * sizeof(T));
                --in->count;
            } else {
                --in->sizes[index];
                in->firsts[index] = first_of(child, height_ - level);
            }
            gone = in->count == 0;
            if (gone) free(in);
            child = in;
        }
        if (size_ == 0) {
            if (!gone) release();
            root_ = nullptr;
            height_ = 0;
            leaves_ = 0;
            return;
        }
        // A root of one child gives way to it.
        while (height_ > 1 && static_cast<Inner *>(root_)->count == 1) {
            void *only = static_cast<Inner *>(root_)->kids[0];
            free(root_);
            root_ = only;
            --height_;
        }
        // Leaves a quarter full on average: built again (kept as they are
        // when that cannot be had).
        if (leaves_ > 4 && leaves_ * kLeafCapacity > 4 * size_) (void)rebuild();
    }

    void release() {
        free_below(root_, height_);
        root_ = nullptr;
        size_ = 0;
        height_ = 0;
        leaves_ = 0;
    }

private:
    static constexpr uint32_t kMaxHeight = 12;

    struct Leaf {
        uint32_t count;
        Leaf *prev;
        Leaf *next;
        T items[kLeafCapacity];
    };
    struct Inner {
        uint32_t count;
        size_t sizes[kFanout];
        void *kids[kFanout];
        T firsts[kFanout];
    };
    struct Step {
        Inner *node;
        uint32_t index;
    };

    template <typename Node>
    static Node *new_node() {
        auto *node = static_cast<Node *>(malloc(sizeof(Node)));
        if (node != nullptr) memset(node, 0, sizeof(Node));
        return node;
    }

    // Records below node, which lies below levels levels of leaves (1: a
    // leaf).
    static size_t size_of(const void *node, uint32_t levels) {
        if (levels == 1) return static_cast<const Leaf *>(node)->count;
        const Inner *in = static_cast<const Inner *>(node);
        size_t total = 0;
        for (uint32_t i = 0; i < in->count; ++i) total += in->sizes[i];
        return total;
    }
    static const T &first_of(const void *node, uint32_t levels) {
        return levels == 1 ? static_cast<const Leaf *>(node)->items[0]
                           : static_cast<const Inner *>(node)->firsts[0];
    }

    // The first of items[0..count) for which before does not hold (those
    // for which it holds come first).
    template <typename Before>
    static uint32_t first_not_before(const T *items, uint32_t count,
                                     Before &before) {
        uint32_t low = 0, high = count;
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            if (before(items[mid]))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    static void put(T *items, uint32_t count, uint32_t at, const T &value) {
        memmove(items + at + 1, items + at, (count - at) * sizeof(T));
        items[at] = value;
    }

    static void set_child(Inner *in, uint32_t at, void *child,
                          uint32_t levels) {
        in->kids[at] = child;
        in->sizes[at] = size_of(child, levels);
        in->firsts[at] = first_of(child, levels);
    }

    // Puts child (below levels levels) at index at of in; the node split
    // off when in was full (to be put beside it), else null.
    static void *add_child(Inner *in, uint32_t at, void *child, uint32_t levels,
                           void **spare, uint32_t &used) {
        if (in->count < kFanout) {
            open_slot(in, at);
            set_child(in, at, child, levels);
            return nullptr;
        }
        Inner *right = static_cast<Inner *>(spare[used++]);
        const uint32_t split = at == kFanout ? kFanout : kFanout / 2;
        right->count = kFanout - split;
        memcpy(right->sizes, in->sizes + split,
               right->count * sizeof in->sizes[0]);
        memcpy(right->kids, in->kids + split,
               right->count * sizeof in->kids[0]);
        memcpy(right->firsts, in->firsts + split, right->count * sizeof(T));
        in->count = split;
        const bool left = at <= split && split < kFanout;
        Inner *into = left ? in : right;
        const uint32_t place = left ? at : at - split;
        open_slot(into, place);
        set_child(into, place, child, levels);
        return right;
    }

    static void open_slot(Inner *in, uint32_t at) {
        const uint32_t moved = in->count - at;
        memmove(in->sizes + at + 1, in->sizes + at,
                moved * sizeof in->sizes[0]);
        memmove(in->kids + at + 1, in->kids + at, moved * sizeof in->kids[0]);
        memmove(in->firsts + at + 1, in->firsts + at, moved * sizeof(T));
        ++in->count;
    }

    // The leaf that holds rank (or, for rank size(), the last leaf) and the
    // record's offset in it; the inner nodes passed, with the child taken,
    // into path when given.
    Leaf *leaf_at(size_t rank, uint32_t &offset, Step *path) const {
        void *node = root_;
        const bool at_end = rank == size_;
        for (uint32_t level = 0; level + 1 < height_; ++level) {
            Inner *in = static_cast<Inner *>(node);
            uint32_t i = 0;
            if (at_end) {
                // Records put in order: the last child, straight away.
                i = in->count - 1;
                rank = in->sizes[i];
            } else {
                while (i + 1 < in->count && rank >= in->sizes[i])
                    rank -= in->sizes[i++];
            }
            if (path != nullptr) path[level] = {in, i};
            node = in->kids[i];
        }
        offset = static_cast<uint32_t>(rank);
        return static_cast<Leaf *>(node);
    }

    template <typename Change>
    static void change_below(void *node, uint32_t levels, Change &change) {
        if (node == nullptr) return;
        if (levels == 1) {
            Leaf *leaf = static_cast<Leaf *>(node);
            for (uint32_t i = 0; i < leaf->count; ++i) change(leaf->items[i]);
            return;
        }
        Inner *in = static_cast<Inner *>(node);
        for (uint32_t i = 0; i < in->count; ++i) {
            change_below(in->kids[i], levels - 1, change);
            in->firsts[i] = first_of(in->kids[i], levels - 1);
        }
    }

    static void free_below(void *node, uint32_t levels) {
        if (node == nullptr) return;
        if (levels > 1) {
            Inner *in = static_cast<Inner *>(node);
            for (uint32_t i = 0; i < in->count; ++i)
                free_below(in->kids[i], levels - 1);
        }
        free(node);
    }

    // The same records in full leaves; false, unchanged, when the nodes
    // cannot be had.
    bool rebuild() {
        CountedTree again;
        bool built = true;
        each_from(0, [&](size_t rank, const T &record) {
            built = again.insert(rank, record);
            return built;
        });
        if (!built) {
            again.release();
            return false;
        }
        release();
        *this = again;
        return true;
    }

    void *root_ = nullptr;
    size_t size_ = 0;
    size_t leaves_ = 0;
    uint32_t height_ = 0;  // 0: empty; 1: the root is a leaf
};

}  // namespace sysmgrcmi::core
