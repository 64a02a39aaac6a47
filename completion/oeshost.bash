# bash completion for oeshost: its commands and their options, as the
# completion engine (oes-complete.bash, in front of this in the installed
# file) reads them. The program's own options come before or after the
# command.
_oeshost_table='
: --version --oes-path=@dir --provider= --json -v --verbose --trace=@file --pin-env=@env --pin-file=@file --plugin=@file --online
providers:
seals: --info
seal show: --file=@file
seal image: --file=@file --out=@file --out-special --dpi= --flag=display,print,preview
digest: --file=@file --hex= --method=
sign: --seal= --raw --cert= --digest= --file=@file --doc-property= --out=@file --out-special
verify: --signed-value=@file --digest= --file=@file --seal=@file --trust=@file --require-trust --signer-cert=@file
ofd list:
ofd find:
ofd verify: --index= --trust=@file --require-trust --dump=@dir --signer-cert=@file -j= --jobs= --json-lines
ofd sign: --from-file=@file --seal= --page= --at= --stamp= --riding=right,left,top,bottom --pages= --riding-group= --keyword= --nth= --all --offset= --size= --out=@file --out-special --out-dir=@dir --overwrite --digital --cert= --protect-all --force -j= --jobs=
'

_oeshost() {
  _oes_complete "$_oeshost_table" 1
}
complete -F _oeshost oeshost
