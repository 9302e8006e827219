# Packs a built page (PAGE_DIST, or the stand-in page FALLBACK_DIR while PAGE_DIST has no
# index.html) and, when ICON_DIR is given, the icons into one GResource C file. Runs at every
# build, so a page rebuilt meanwhile is never missed; the output only changes (and the program
# only relinks) when the packed files changed. The tracker packs its page and icons this way,
# the agency server its console page.
# Inputs: PAGE_DIST, FALLBACK_DIR, PAGE_PREFIX (the page's resource path), ICON_DIR and
# ICON_PREFIX (optional), OUT_DIR, COMPILER, C_NAME.
set(page_dir ${PAGE_DIST})
if(NOT EXISTS ${PAGE_DIST}/index.html)
  set(page_dir ${FALLBACK_DIR})
endif()
file(GLOB_RECURSE page_files LIST_DIRECTORIES false ${page_dir}/*)

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PAGE_PREFIX}\">\n")
foreach(f ${page_files})
  file(RELATIVE_PATH rel ${page_dir} ${f})
  string(APPEND xml "    <file alias=\"${rel}\">page/${rel}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
if(ICON_DIR)
  string(APPEND xml "  <gresource prefix=\"${ICON_PREFIX}\">\n")
  foreach(size 16 32 48 64 128 256 512)
    string(APPEND xml "    <file alias=\"icon-${size}.png\">icons/icon-${size}.png</file>\n")
  endforeach()
  string(APPEND xml "  </gresource>\n")
endif()
string(APPEND xml "</gresources>\n")

file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${OUT_DIR}/packed.gresource.xml "${xml}")
# Links give the source folders fixed names, wherever they really are.
file(REMOVE ${OUT_DIR}/page ${OUT_DIR}/icons)
file(CREATE_LINK ${page_dir} ${OUT_DIR}/page SYMBOLIC)
if(ICON_DIR)
  file(CREATE_LINK ${ICON_DIR} ${OUT_DIR}/icons SYMBOLIC)
endif()
execute_process(
  COMMAND ${COMPILER} --sourcedir=${OUT_DIR} --target=${OUT_DIR}/packed_resources.c.new --generate-source
          --manual-register --c-name ${C_NAME} ${OUT_DIR}/packed.gresource.xml
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing ${PAGE_DIST} failed")
endif()
file(COPY_FILE ${OUT_DIR}/packed_resources.c.new ${OUT_DIR}/packed_resources.c ONLY_IF_DIFFERENT)
