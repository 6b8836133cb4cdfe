# cmake -DGROFF=path -DPAGE=zorbek.1 -DSOURCE_DIR=src -P man_messages.cmake
# Renders the page as plain text and looks for every line the program can
# print: the fixed list below, and every "Error: ..." and "zorbek: ..." text
# found in the program's sources, so a message added there must be explained.
if(NOT GROFF OR NOT EXISTS "${GROFF}")
  message(FATAL_ERROR "groff is not installed (Debian: apt-get install groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff failed: ${err}")
endif()
# Line breaks and the justification's extra blanks are not part of a message.
# A semicolon would split a CMake list, so it is spelled out on both sides.
string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
string(REPLACE ";" "<semicolon>" text "${text}")

set(messages
  "zorbek: self-extracting file packer, version 1.0. Packs one file<semicolon> a package unpacks itself."
  "Compressing file ..."
  "Done compressing."
  "Decompressing file ..."
  "Done Decompressing."
  "Usage: <ProgramName> INFILE=<input filename> OUTFILE=<output filename>"
  "Error: Specified file name too long"
  "Error: Specified INFILE does not exist"
  "Error: Specified OUTFILE already exists"
  "Error: INFILE and OUTFILE must not name TEMPFILE"
  "Error: Internal error"
  "Error: Can't allocate any more memory"
  "Error: Can't open tempfile for compression"
  "Error: Can't Append Magic string"
  "orbek: error code"
  "Error: From Pkware libary"
  "Error: Interrupted"
  "zorbek : text"
  "Unknown error")

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  file(READ ${source} code)
  string(REPLACE ";" "<semicolon>" code "${code}")
  string(REGEX MATCHALL "\"(Error|zorbek): [^\"\n]*\"" found "${code}")
  foreach(literal IN LISTS found)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" literal "${literal}")
    string(REGEX REPLACE "\\\\n$" "" literal "${literal}")
    list(APPEND messages "${literal}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES messages)

set(missing "")
foreach(m IN LISTS messages)
  string(FIND "${text}" "${m}" at)
  if(at EQUAL -1)
    string(APPEND missing "\n  ${m}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the manual page does not show:${missing}")
endif()
list(LENGTH messages count)
message(STATUS "all ${count} messages are in the manual page")
