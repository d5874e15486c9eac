# Sourced by the scripts that configure a build folder, from the checkout's top: ccache
# (from scripts/setup) serves the compiles any build folder of any clone made before, with
# paths inside the checkout taken relative to it. Read at a folder's first configure.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR="$PWD"
# With -g the build folder is part of the hash unless told otherwise; debug info then names
# the folder of the first build, which matters to nobody debugging a cache hit's object.
export CCACHE_NOHASHDIR=true
