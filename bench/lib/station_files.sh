# shellcheck shell=bash
# Sourced by the bench scripts: the files a simulated station run is given.

# write_update_list FILE: an update list of one file, fw.bin, stored on the device as fw.bin.
write_update_list() {
  printf '[Update_Info]\nfile_num=1\n[file1]\nfilename=fw.bin\nDevicefilePath=fw.bin\n' >"$1"
}

# write_devices COUNT FILE: COUNT simulated devices of one pair (1234:5678), sim:0 in port 1-0 and
# so on, each in its own port.
write_devices() {
  local count=$1 i
  {
    printf '{"devices":['
    for ((i = 0; i < count; i++)); do
      ((i > 0)) && printf ','
      printf '{"vid":"0x1234","pid":"0x5678","path":"sim:%d","port":"1-%d"}' "$i" "$i"
    done
    printf ']}\n'
  } >"$2"
}
