# SPDX-License-Identifier: MIT
# bash completion for sha1crypt: commands, then each command's own options,
# files for the options that take one.
_sha1crypt()
{
    local cur prev cmd opts
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    cmd=${COMP_WORDS[1]}

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'hash verify info calibrate audit help
            --help --version' -- "$cur"))
        return 0
    fi

    case $prev in
        --hash-file|--password-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0 ;;
        --rounds|--rounds-hint|--time|--salt|--salt-size|--jobs|-j|\
        --max-rounds|--min-rounds|--min-salt-size|--password-fd)
            return 0 ;;
    esac

    case $cmd in
        hash)
            opts='--rounds --rounds-hint --time --salt --salt-size
                --allow-empty --stdin --password-fd --password-file --batch
                --jobs --help' ;;
        verify)
            opts='--hash-file --max-rounds --no-max-rounds --quiet --stdin
                --password-fd --password-file --help' ;;
        info)
            opts='--hash-file --min-rounds --min-salt-size --help' ;;
        calibrate)
            opts='--time --help' ;;
        audit)
            opts='--min-rounds --min-salt-size --help' ;;
        help)
            [ "$COMP_CWORD" -eq 2 ] &&
                COMPREPLY=($(compgen -W 'hash verify info calibrate audit' \
                    -- "$cur"))
            return 0 ;;
        *)
            return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    elif [ "$cmd" = audit ]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}
complete -F _sha1crypt sha1crypt
