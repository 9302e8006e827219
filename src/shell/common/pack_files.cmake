# Packs the page (ui/dist, or the stand-in page while ui/dist has no index.html) and the icons
# into one GResource C file. Runs at every build, so a page rebuilt meanwhile is never missed;
# the output only changes (and the program only relinks) when the packed files changed.
# Inputs: PAGE_DIST, FALLBACK_DIR, ICON_DIR, OUT_DIR, COMPILER, RESOURCE_PATH (the app id as a path).
set(page_dir ${PAGE_DIST})
if(NOT EXISTS ${PAGE_DIST}/index.html)
  set(page_dir ${FALLBACK_DIR})
endif()
file(GLOB_RECURSE page_files LIST_DIRECTORIES false ${page_dir}/*)

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${RESOURCE_PATH}/page\">\n")
foreach(f ${page_files})
  file(RELATIVE_PATH rel ${page_dir} ${f})
  string(APPEND xml "    <file alias=\"${rel}\">page/${rel}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"${RESOURCE_PATH}/icons\">\n")
foreach(size 16 32 48 64 128 256 512)
  string(APPEND xml "    <file alias=\"icon-${size}.png\">icons/icon-${size}.png</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")

file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${OUT_DIR}/packed.gresource.xml "${xml}")
# Links give the two source folders fixed names, wherever they really are.
file(REMOVE ${OUT_DIR}/page ${OUT_DIR}/icons)
file(CREATE_LINK ${page_dir} ${OUT_DIR}/page SYMBOLIC)
file(CREATE_LINK ${ICON_DIR} ${OUT_DIR}/icons SYMBOLIC)
execute_process(
  COMMAND ${COMPILER} --sourcedir=${OUT_DIR} --target=${OUT_DIR}/packed_resources.c.new --generate-source
          --manual-register --c-name orbanel_packed ${OUT_DIR}/packed.gresource.xml
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing the page failed")
endif()
file(COPY_FILE ${OUT_DIR}/packed_resources.c.new ${OUT_DIR}/packed_resources.c ONLY_IF_DIFFERENT)
