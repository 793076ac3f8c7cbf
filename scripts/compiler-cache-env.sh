# Sourced by the build scripts. The compiler cache is shared by every clone on
# this machine: paths are taken relative to the clone, and precompiled headers
# are cached too (cmake/kovi-ccache).
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_PCH_EXTSUM=1
