# SPDX-License-Identifier: MIT
# Writes a C++ source that holds files as string views (see eingebettet.h).
# Usage: cmake -DAUS=FILE.cpp "-DDATEIEN=a|b|c" -P einbetten.cmake
# The names are separated by "|": a ";" would not survive the custom command's argument list.
string(REPLACE "|" ";" dateien "${DATEIEN}")
set(text "// Generated from the web side's assets by einbetten.cmake; edit the assets instead.\n")
string(APPEND text "#include \"server/web/eingebettet.h\"\n\n#include <array>\n\nnamespace zb::web {\n\nnamespace {\n\n")
set(liste "")
set(i 0)
foreach(datei IN LISTS dateien)
  get_filename_component(name "${datei}" NAME)
  file(READ "${datei}" hex HEX)
  string(LENGTH "${hex}" laenge)
  math(EXPR bytes "${laenge} / 2")
  # Every byte as a two-digit hex escape, 32 to a line: no escape can run into the next.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" esc "${hex}")
  string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 32 zeile)
  string(REGEX REPLACE "(${zeile})" "\\1\"\n    \"" esc "${esc}")
  string(APPEND text "constexpr std::string_view DATEI_${i}{\n    \"${esc}\",\n    ${bytes}};\n\n")
  string(APPEND liste "    Eingebettet{\"${name}\", DATEI_${i}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND text "constexpr std::array<Eingebettet, ${i}> DATEIEN{{\n${liste}}};\n\n} // namespace\n\n")
string(APPEND text "std::span<const Eingebettet> eingebettete_dateien() {\n    return DATEIEN;\n}\n\n} // namespace zb::web\n")
file(WRITE "${AUS}" "${text}")
