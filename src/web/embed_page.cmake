# Writes OUT: a C++ source defining console_page_text() from the page's three
# parts. The HTML part holds the markers /*CONSOLE_CSS*/ and /*CONSOLE_JS*/
# where the style sheet and the script are put.
file(READ ${HTML} html)
file(READ ${CSS} css)
file(READ ${JS} js)
string(REPLACE "/*CONSOLE_CSS*/" "${css}" html "${html}")
string(REPLACE "/*CONSOLE_JS*/" "${js}" html "${html}")
string(FIND "${html}" ")PAGE\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the console page holds the raw string delimiter )PAGE\"")
endif()
file(WRITE ${OUT} "// Generated from src/web/console.{html,css,js}; do not edit.\n#include \"web/console_page.h\"\n\nconst std::string& console_page_text() {\n  static const std::string text = R\"PAGE(${html})PAGE\";\n  return text;\n}\n")
