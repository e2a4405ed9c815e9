#!/bin/sh
# The released program runs the shared USB device library: it needs the library, takes the
# PLIX 3 device class from it rather than from a copy of its own, has its own folder as run
# path, and the system's loader finds the library there.
program=$1
library=$2
readelf -d "$program" | grep -q 'NEEDED.*\[libOvikUsbDLL\.so\]' || { echo "$program does not need libOvikUsbDLL.so"; exit 1; }
readelf -d "$program" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || { echo "$program has no run path \$ORIGIN"; readelf -d "$program"; exit 1; }
nm -D --undefined-only "$program" | grep -q ' _ZN12CPLIX3DeviceC1Ev$' || { echo "$program carries its own PLIX 3 device class"; exit 1; }
found=$(ldd "$program" | sed -n 's/^[[:space:]]*libOvikUsbDLL\.so => \(.*\) (0x[0-9a-f]*)$/\1/p')
[ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$library")" ] ||
  { echo "the loader finds \"$found\", not $library"; exit 1; }
