# SPDX-License-Identifier: MIT
# bash completion for sha1crypt: commands, then each command's own options,
# long and short, and file names for the options and operands that take
# one.

# Sets COMPREPLY to the file names that complete $1, one entry each, spaces
# and all, directories with a final '/' so that completion goes on inside.
_sha1crypt_files()
{
    local f
    local -a names
    # readline quotes what it inserts and adds no space after a '/'.
    compopt -o filenames 2>/dev/null
    mapfile -t names < <(compgen -f -- "$1")
    COMPREPLY=()
    for f in "${names[@]}"; do
        [ -d "$f" ] && f+=/
        COMPREPLY+=("$f")
    done
}

_sha1crypt()
{
    local cur prev cmd opts
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    cmd=${COMP_WORDS[1]}

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'hash verify info calibrate audit wrap help
            --help -h --version -V' -- "$cur"))
        return 0
    fi

    case $prev in
        --hash-file|--password-file)
            _sha1crypt_files "$cur"
            return 0 ;;
        --rounds|--rounds-hint|--time|--salt|--salt-size|--jobs|-j|\
        --max-rounds|--min-rounds|--min-salt-size|--password-fd|--user|\
        --memory|--passes)
            return 0 ;;
    esac

    case $cmd in
        hash)
            opts='--rounds --rounds-hint --time --salt --salt-size
                --allow-empty --quiet -q --stdin --password-fd
                --password-file --batch --jobs -j --help -h' ;;
        verify)
            opts='--hash-file --user --max-rounds --no-max-rounds --quiet -q
                --stdin --password-fd --password-file --help -h' ;;
        info)
            opts='--hash-file --min-rounds --min-salt-size --help -h' ;;
        calibrate)
            opts='--time --help -h' ;;
        audit)
            opts='--min-rounds --min-salt-size --json --help -h' ;;
        wrap)
            opts='--batch --jobs -j --memory --passes --help -h' ;;
        help)
            [ "$COMP_CWORD" -eq 2 ] &&
                COMPREPLY=($(compgen -W 'hash verify info calibrate audit
                    wrap help' -- "$cur"))
            return 0 ;;
        *)
            return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    elif [ "$cmd" = audit ] || [ "$cmd" = wrap ]; then
        _sha1crypt_files "$cur"
    fi
    return 0
}
complete -F _sha1crypt sha1crypt
