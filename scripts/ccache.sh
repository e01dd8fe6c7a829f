# Sourced by the scripts that configure a build, from the checkout's root:
# where ccache is installed, every compile goes through it, and
# ccache_launcher holds the cmake arguments that say so; without ccache it
# clears the launcher, and the builds run as they would without this file.
#
# The cache lives outside the checkout (CCACHE_DIR, by default
# ~/.cache/sysmgrcmi-ccache), so that it outlives a clone and a
# `git clean`, and one checkout's objects serve another's: paths under the
# source root are hashed relative to it (CCACHE_BASEDIR) and the build
# folder's own path is not hashed (hash_dir off).  Such an object's debug
# information names the folder it was first compiled in.  The cache is
# capped (CCACHE_MAXSIZE, by default 4 GiB: the objects of one .ci/run take
# about 200 MB).  The settings are given to ccache by the launcher itself, so that a
# build folder configured here builds alike from `ninja -C` by hand.
# A folder configured with ccache once and built without it since goes
# back to the bare compilers.
ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/sysmgrcmi-ccache}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-4G}
  ccache_settings="env;CCACHE_DIR=$CCACHE_DIR;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;CCACHE_MAXSIZE=$CCACHE_MAXSIZE;ccache"
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$ccache_settings"
                   -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache_settings")
  unset ccache_settings
fi
