# Include roots per layer. Each layer's root holds links to just the folders that layer may
# include from, so an include across layers the wrong way does not compile:
# - core: its own folders and the platform seam (platform/platform.h), nothing of the shell or
#   of a platform backend;
# - platform backends: the seam, the core's base helpers (clock, text), the program's identity
#   (core/config/app_identity.h, which the build writes into the generated folder), what both
#   Linux backends share (platform/linux) and their own folder, never another backend's
#   (platform/x11, platform/wayland; a new backend is one more folder and one more name below);
# - the platform's root (the session choice): the whole platform folder;
# - the shell includes from src/ itself and sees everything.
set(ORBANEL_LAYERS ${CMAKE_BINARY_DIR}/layers)

function(orbanel_layer_link layer link target)
  get_filename_component(parent ${ORBANEL_LAYERS}/${layer}/${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${target} ${ORBANEL_LAYERS}/${layer}/${link} SYMBOLIC)
endfunction()

orbanel_layer_link(core core ${CMAKE_SOURCE_DIR}/src/core)
orbanel_layer_link(core platform/platform.h ${CMAKE_SOURCE_DIR}/src/platform/platform.h)
orbanel_layer_link(platform platform ${CMAKE_SOURCE_DIR}/src/platform)
orbanel_layer_link(platform core/base ${CMAKE_SOURCE_DIR}/src/core/base)
foreach(backend linux x11 wayland)
  orbanel_layer_link(${backend} platform/platform.h ${CMAKE_SOURCE_DIR}/src/platform/platform.h)
  orbanel_layer_link(${backend} platform/${backend} ${CMAKE_SOURCE_DIR}/src/platform/${backend})
  orbanel_layer_link(${backend} core/base ${CMAKE_SOURCE_DIR}/src/core/base)
  if(NOT backend STREQUAL linux)
    orbanel_layer_link(${backend} platform/linux ${CMAKE_SOURCE_DIR}/src/platform/linux)
  endif()
  string(TOUPPER ${backend} name)
  set(ORBANEL_${name}_INCLUDE ${ORBANEL_LAYERS}/${backend})
endforeach()
# The Wayland backend reads the desktop the session choice names (session_backend.h).
orbanel_layer_link(wayland platform/session_backend.h ${CMAKE_SOURCE_DIR}/src/platform/session_backend.h)

set(ORBANEL_CORE_INCLUDE ${ORBANEL_LAYERS}/core)
set(ORBANEL_PLATFORM_INCLUDE ${ORBANEL_LAYERS}/platform)
# Headers the build writes (the program's identity); seen by every layer.
set(ORBANEL_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)

# The core never sees the desktop's libraries: its units compile with this
# header first, which poisons the entry points of X11, XCB, Wayland, PulseAudio, libpng, GTK and WebKit, so an
# include of any of those headers is a compile error there, not a review comment.
set(ORBANEL_LAYER_GUARD ${CMAKE_SOURCE_DIR}/cmake/no_desktop_headers.h)
