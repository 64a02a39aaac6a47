# bash completion for softoes-util: its commands and their options, as the
# completion engine (oes-complete.bash, in front of this in the installed
# file) reads them. The program's own options come before the command.
_softoes_util_table='
: --store=@dir --json --version
init: --max-pin-tries= --min-pin-length= --kdf=pbkdf2,scrypt --cipher=aes-256-cbc,sm4-cbc --vendor= --so-pin-env=@env --so-pin-file=@file
make-ca: --id= --cn= --org= --days= --pin-env=@env --pin-file=@file
make-cert: --id= --cn= --org= --days= --pin-env=@env --pin-file=@file --issuer= --issuer-pin-env=@env --issuer-pin-file=@file
make-tsa: --id= --cn= --org= --days= --pin-env=@env --pin-file=@file --issuer= --issuer-pin-env=@env --issuer-pin-file=@file
timestamp: --identity= --pin-env=@env --url= --off --on-sign --hash=sm3,sha256 --timeout=
make-seal: --name= --type= --v1 --valid-from= --valid-to= --days= --picture=@file --width= --height= --maker= --maker-pin-env=@env --maker-pin-file=@file --signer=
list:
show: --seal=
set-pin: --id= --pin-env=@env --pin-file=@file --new-pin-env=@env --new-pin-file=@file
reset-pin: --id= --so-pin-env=@env --so-pin-file=@file --new-pin-env=@env --new-pin-file=@file
unlock: --id= --so-pin-env=@env --so-pin-file=@file
set-so-pin: --so-pin-env=@env --so-pin-file=@file --new-so-pin-env=@env --new-so-pin-file=@file
check:
repair: --adopt-key= --pin-env=@env --pin-file=@file
export-cert: --pem --out=@file --out-special
trust add: --identity= --allow-leaf
trust remove:
trust list:
'

_softoes_util() {
  _oes_complete "$_softoes_util_table" 0
}
complete -F _softoes_util softoes-util
