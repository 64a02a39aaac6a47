# bash completion for oeshost: its commands and their options, as the
# completion engine (oes-complete.bash, in front of this in the installed
# file) reads them. The program's own options come before or after the
# command.
_oeshost_table='
: --oes-path=@dir --provider= --json -v --verbose --trace=@file --pin-env=@env --pin-file=@file --plugin=@file --online
providers:
seals: --info
seal show: --file=@file
seal image: --file=@file --out=@file --dpi= --flag=display,print,preview
digest: --file=@file --hex= --method=
sign: --seal= --digest= --file=@file --doc-property= --out=@file
verify: --signed-value=@file --digest= --file=@file --seal=@file --trust=@file
ofd list:
ofd verify: --index= --trust=@file --dump=@dir
ofd sign: --seal= --page= --at= --size= --out=@file --protect-all --force
'

_oeshost() {
  _oes_complete "$_oeshost_table" 1
}
complete -F _oeshost oeshost
