cmake_minimum_required(VERSION 3.25)
# Fails, naming each include, when a front end (the files under SOURCE_DIR's
# cli, ui and app) includes a tag unit other than the field table (the
# field model every front end shows: data, no file access) or a platform
# header other than those for text and names, errors, folder listings, and
# the few file helpers a front end needs itself. Files change only through
# records.
set(allowed Types CodePage FileNames LastError Files SafeWrite Stream TextLines)
file(GLOB_RECURSE sources ${SOURCE_DIR}/cli/* ${SOURCE_DIR}/ui/* ${SOURCE_DIR}/app/*)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(tags|platform)/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    get_filename_component(name "${target}" NAME_WE)
    if(target MATCHES "^tags/" AND NOT target STREQUAL "tags/FieldTable.h")
      string(APPEND found "${source}: ${line}\n")
    elseif(target MATCHES "^platform/" AND NOT name IN_LIST allowed)
      string(APPEND found "${source}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Front-end includes past records:\n${found}")
endif()
