# bash completion for pictofold                                   -*- shell-script -*-

# One candidate a line, so that names with blanks stay whole.
_pictofold_reply() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

_pictofold() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    local cword=$COMP_CWORD
    ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}
    # bash splits --name=value at the '=': complete the value of --name.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((cword >= 2)); then
        prev=${COMP_WORDS[cword - 2]}
    fi
    COMPREPLY=()

    if ((cword == 1)); then
        _pictofold_reply -W "convert watch info settings --help --version" -- "$cur"
        return
    fi
    local cmd=${COMP_WORDS[1]}

    local words=
    case $prev in
    --page-size) words="A4 A3 A5 B5 letter legal image" ;;
    --per-page) words="1 2 4 6 9 16" ;;
    --rotate) words="0 90 180 270" ;;
    --bookmarks) words="page name file path none" ;;
    -m | --mode) words="merge per-image per-folder" ;;
    --exists) words="ask overwrite new append" ;;
    -o | --output | --settings)
        _pictofold_reply -f -- "$cur"
        compopt -o filenames 2>/dev/null
        return
        ;;
    --log)
        _pictofold_reply -d -- "$cur"
        compopt -o filenames 2>/dev/null
        return
        ;;
    --set)
        # The keys as the program itself lists them.
        local keys
        keys=$("${COMP_WORDS[0]}" settings --settings /dev/null 2>/dev/null |
            sed -n 's/^\([A-Za-z0-9_]*\)=.*/\1/p')
        _pictofold_reply -W "$keys" -S = -- "$cur"
        compopt -o nospace 2>/dev/null
        return
        ;;
    --margin | --quality | --jobs | --shard | --title | --author | --subject | --keywords | \
        --header | --footer | --watermark | --password | --owner-password | --ocr-lang | --interval | \
        --passes)
        return
        ;;
    esac
    if [[ -n $words ]]; then
        _pictofold_reply -W "$words" -- "$cur"
        return
    fi

    local settings="--settings --set --page-size --per-page --margin --fit --stretch --border
        --rotate --title --author --subject --keywords --header --footer --watermark --bookmarks
        --password --owner-password --quality --lossless --no-lossless --ocr --ocr-lang --jobs"
    local output="-o --output -m --mode --exists --log -q --quiet"
    if [[ $cur == -* ]]; then
        case $cmd in
        convert) words="$output $settings --shard --recursive" ;;
        watch) words="$output $settings --once --interval --passes --recursive --delete-source
            --keep-subfolders" ;;
        settings) words="$output $settings" ;;
        esac
        _pictofold_reply -W "$words" -- "$cur"
        return
    fi
    case $cmd in
    convert | info) _pictofold_reply -f -- "$cur" ;;
    watch) _pictofold_reply -d -- "$cur" ;;
    *) return ;;
    esac
    compopt -o filenames 2>/dev/null
} &&
    complete -F _pictofold pictofold
