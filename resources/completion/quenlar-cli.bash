# bash completion for quenlar-cli                           -*- shell-script -*-

_quenlar_cli() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local global_opts='--kind --codepage --json --id3v2-version --encoding --recursive -r --keep-time --jobs --quiet -q --verbose -v --files-from --null -0 --version -V --help -h'
  local commands='show set remove guess rename convert detect fullhalf export import history undo recover copy picture help'
  # The fields' options of set, one per field of the table (quenlar-cli set --help).
  local field_opts='--artist --title --track --album --genre --year --comment --albumartist --disc
    --tracktotal --composer --lyricist --conductor --originalartist --lyrics --bpm --originalyear --publisher
    --copyright --encodedby --grouping --subtitle --artistsort --albumsort --titlesort --albumartistsort
    --composersort --isrc --catalognumber --barcode --musicbrainz_artistid --musicbrainz_albumid
    --musicbrainz_albumartistid --musicbrainz_releasegroupid --musicbrainz_releasetrackid
    --replaygain_track_gain --replaygain_track_peak --replaygain_album_gain --replaygain_album_peak'

  # Values of the options that take one.
  case $prev in
    --kind) COMPREPLY=($(compgen -W 'id3v1 id3v2 ape id3v2,id3v1 id3v2,ape' -- "$cur")); return ;;
    --id3v2-version) COMPREPLY=($(compgen -W '3 4' -- "$cur")); return ;;
    --encoding) COMPREPLY=($(compgen -W 'ansi utf16 utf8' -- "$cur")); return ;;
    --from) COMPREPLY=($(compgen -W 'auto big5 gbk sjis unicode euckr windows koi8r windows-cyrillic utf8' -- "$cur")); return ;;
    --to) COMPREPLY=($(compgen -W 'big5 gbk sjis unicode unicode-t unicode-s euckr windows' -- "$cur")); return ;;
    --from-kind | --to-kind) COMPREPLY=($(compgen -W 'id3v1 id3v2 ape' -- "$cur")); return ;;
    --target) COMPREPLY=($(compgen -W 'tag filename' -- "$cur")); return ;;
    --codepage) COMPREPLY=($(compgen -W '0 874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258' -- "$cur")); return ;;
    --codepage-from | --codepage-to) COMPREPLY=($(compgen -W '874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258' -- "$cur")); return ;;
    --type) COMPREPLY=($(compgen -W 'front back other leaflet media artist band' -- "$cur")); return ;;
    --file) if declare -F _filedir >/dev/null; then _filedir; else COMPREPLY=($(compgen -f -- "$cur")); fi; return ;;
    --input | --output | --files-from)
      if declare -F _filedir >/dev/null; then _filedir; else COMPREPLY=($(compgen -f -- "$cur")); fi
      return ;;
    --pattern | --digits | --limit | --jobs | --description | --max | --quality) return ;;
    # --field KEY=VALUE: the keys of the fields, then the value.
    --field)
      [[ $cur == *=* ]] && return
      COMPREPLY=($(compgen -W "$(for o in $field_opts; do printf '%s= ' "${o#--}"; done)" -- "$cur"))
      declare -F compopt >/dev/null && compopt -o nospace
      return ;;
    --remove-field) COMPREPLY=($(compgen -W "${field_opts//--/}" -- "$cur")); return ;;
  esac
  # A field's option takes its value.
  local o
  for o in $field_opts; do [[ $prev == "$o" ]] && return; done

  # The command is the first word that is neither an option nor an option's value.
  local i command=''
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --kind | --codepage | --id3v2-version | --encoding | --files-from | --jobs) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$global_opts" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  if [[ $command == help ]]; then
    COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
    return
  fi

  if [[ $cur == -* ]]; then
    local opts="--help $global_opts"
    case $command in
      set) opts+=" $field_opts --field --remove-field --dry-run -n" ;;
      show) opts+=' --all' ;;
      remove | fullhalf) opts+=' --dry-run -n' ;;
      guess) opts+=' --pattern --dry-run -n' ;;
      rename) opts+=' --pattern --digits --dry-run -n' ;;
      convert) opts+=' --from --to --target --codepage-from --codepage-to --display-value --to-kind --dry-run -n' ;;
      copy) opts+=' --from-kind --to-kind --dry-run -n' ;;
      detect) opts+=' --target --per-file' ;;
      export) opts+=' --pattern --digits --output' ;;
      import) opts+=' --pattern --input --dry-run -n' ;;
      history) opts+=' --limit' ;;
      undo) opts+=' --dry-run -n' ;;
      picture) opts+=' --file --type --description --replace --output --all --max --quality' ;;
    esac
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return
  fi

  # The journal's commands take no paths; undo takes batch numbers.
  case $command in history | undo | recover) return ;; esac

  # picture takes its action first.
  if [[ $command == picture ]]; then
    local w actions='list add extract remove resize embed-folder'
    for w in "${words[@]:i+1:cword-i-1}"; do [[ $actions == *"$w"* && $w != -* ]] && actions=''; done
    if [[ -n $actions ]]; then COMPREPLY=($(compgen -W "$actions" -- "$cur")); return; fi
  fi

  # Paths: folders, and the audio files quenlar-cli takes.
  if declare -F _filedir >/dev/null; then
    _filedir '@([mM][pP]3|[aA][pP][eE])'
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
} &&
  complete -F _quenlar_cli quenlar-cli

# ex: filetype=sh
