#!/bin/sh
# Configures and builds the source tree with its tests, on a PATH and in CMake's search
# holding what the README's by-hand commands name and nothing else: Qt 5, libdbus with
# pkg-config, CMake, make and a C++ compiler. The program must build; tests whose tools
# are missing are left out, with one message that names them.
# usage: by_hand_build.sh SOURCE_DIR WORK_DIR QT5_DIR CXX CMAKE MAKE
set -eu
source=$1 work=$2 qt5_dir=$3 cxx=$4 cmake=$5 make=$6
rm -rf "$work" && mkdir -p "$work/bin" "$work/home"
for tool in "$cmake" "$make" "$cxx" /bin/sh; do
    ln -s "$tool" "$work/bin/"
done
ln -sf "$cxx" "$work/bin/c++"
# The compiler's own helpers, from binutils, and pkg-config, which finds libdbus.
for tool in as ld ar ranlib pkg-config; do
    ln -s "$(command -v "$tool")" "$work/bin/"
done
# And what every Debian system has.
for tool in gzip; do
    ln -s "$(command -v "$tool")" "$work/bin/"
done

# CMake's own search of the system prefixes would find every installed tool.
if ! env -i PATH="$work/bin" HOME="$work/home" cmake -S "$source" -B "$work/build" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DQt5_DIR="$qt5_dir" \
        >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "FAIL: configuring with only the build dependencies failed"
    exit 1
fi
if [ "$(grep -c "Leaving out the tests" "$work/configure.log")" -ne 1 ]; then
    cat "$work/configure.log"
    echo "FAIL: configuring did not say once which tests it left out"
    exit 1
fi
if ! env -i PATH="$work/bin" HOME="$work/home" cmake --build "$work/build" --parallel 4 \
        >"$work/build.log" 2>&1; then
    tail -40 "$work/build.log"
    echo "FAIL: building with only the build dependencies failed"
    exit 1
fi
[ -x "$work/build/nocturo" ] || { echo "FAIL: no nocturo was built"; exit 1; }
echo "PASS: $(grep "Leaving out" "$work/configure.log")"
