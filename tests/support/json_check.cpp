/*
 * Validates JSON by recursive descent, with one cursor moving over the text and no values built.
 * The first character of a value picks the routine that consumes it, and objects and arrays call
 * back into the same dispatch one level deeper. Each routine leaves the cursor just past what it
 * accepted. A failure returns false through every level, and the message combines the first reason
 * recorded with the cursor's position.
 */
#include "json_check.h"

#include <cstring>

namespace testing_support {
namespace {

class Checker {
public:
    explicit Checker(const std::string &t) : t_(t) {}

    bool document(std::string *why) {
        skip_space();
        bool ok = value(0);
        skip_space();
        // The whole text must be used up, so "1 2" fails here with the cursor on the 2.
        if (ok && i_ != t_.size()) ok = fail("text after the document");
        if (!ok && why != nullptr)
            *why = why_ + " at byte " + std::to_string(i_);
        return ok;
    }

private:
    bool fail(const char *what) {
        // Callers further up may fail again with a vaguer reason; the first one, closest to the
        // error, is kept.
        if (why_.empty()) why_ = what;
        return false;
    }
    void skip_space() {
        while (i_ < t_.size() && strchr(" \t\r\n", t_[i_]) != nullptr) ++i_;
    }
    bool literal(const char *word) {
        size_t n = strlen(word);
        if (t_.compare(i_, n, word) != 0) return fail("bad literal");
        i_ += n;
        return true;
    }
    bool value(int depth) {
        // Bounds the recursion, and so the stack used on hostile nesting. The outermost value has
        // depth 0, so 65 nested arrays pass and a 66th is refused.
        if (depth > 64) return fail("nested too deep");
        if (i_ >= t_.size()) return fail("missing value");
        switch (t_[i_]) {
            case '{':
                return object(depth);
            case '[':
                return array(depth);
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }
    bool object(int depth) {
        ++i_;
        skip_space();
        if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
        for (;;) {
            // A comma leads back here, where a key is required, so {"a":1,} is refused as a bad
            // key.
            skip_space();
            if (i_ >= t_.size() || t_[i_] != '"' || !string())
                return fail("bad key");
            skip_space();
            if (i_ >= t_.size() || t_[i_++] != ':') return fail("missing ':'");
            skip_space();
            if (!value(depth + 1)) return false;
            skip_space();
            if (i_ < t_.size() && t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
            return fail("missing ',' or '}'");
        }
    }
    bool array(int depth) {
        ++i_;
        skip_space();
        if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
        for (;;) {
            skip_space();
            // After a comma a value must follow: in [1,] the ']' reaches number() and fails there.
            if (!value(depth + 1)) return false;
            skip_space();
            if (i_ < t_.size() && t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
            return fail("missing ',' or ']'");
        }
    }
    bool string() {
        ++i_;
        while (i_ < t_.size()) {
            auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') return ++i_, true;
            if (c < 0x20) return fail("control character in string");
            if (c == '\\') {
                if (++i_ >= t_.size()) break;
                char e = t_[i_];
                if (e == 'u') {
                    for (int k = 1; k <= 4; ++k)
                        if (i_ + k >= t_.size() ||
                            !isxdigit(static_cast<unsigned char>(t_[i_ + k])))
                            return fail("bad \\u escape");
                    // The cursor is on the 'u' here; this moves it to the last hex digit, and the
                    // increment shared by all escapes steps past it.
                    i_ += 4;
                } else if (strchr("\"\\/bfnrt", e) == nullptr) {
                    return fail("bad escape");
                }
                ++i_;
                continue;
            }
            if (c >= 0x80) {
                // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two
                // bytes; 0xE2 >> 4 is 14, so three. A stray continuation byte such as 0x80 matches
                // none and gets 0.
                size_t len = (c >> 5) == 6    ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
                if (len == 0 || i_ + len > t_.size()) return fail("bad UTF-8");
                for (size_t k = 1; k < len; ++k)
                    if ((static_cast<unsigned char>(t_[i_ + k]) >> 6) != 2)
                        return fail("bad UTF-8");
                i_ += len;
                continue;
            }
            ++i_;
        }
        return fail("unterminated string");
    }
    bool digits() {
        size_t start = i_;
        while (i_ < t_.size() && isdigit(static_cast<unsigned char>(t_[i_])))
            ++i_;
        return i_ > start;
    }
    bool number() {
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        // A leading zero stands alone: in "01" the number ends after the 0, and the 1 is left for
        // the caller to refuse.
        if (i_ < t_.size() && t_[i_] == '0') {
            ++i_;
        } else if (!digits()) {
            return fail("bad number");
        }
        // The comma operator steps over the '.' before digits are required, so "1." fails.
        if (i_ < t_.size() && t_[i_] == '.' && (++i_, !digits()))
            return fail("bad fraction");
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (!digits()) return fail("bad exponent");
        }
        return true;
    }

    const std::string &t_;
    size_t i_ = 0;
    std::string why_;
};

}  // namespace

bool json_well_formed(const std::string &text, std::string *why) {
    return Checker(text).document(why);
}

}  // namespace testing_support
