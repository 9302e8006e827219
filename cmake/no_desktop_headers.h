// Compiled first into every unit of the core: the desktop's libraries belong to the shell and
// the platform backends (x11/, wayland/ and what they share in linux/). Naming one of these
// functions (as their headers do) stops the build.
#pragma once
#pragma GCC poison XOpenDisplay xcb_connect wl_display_connect pa_context_new png_create_write_struct gtk_init \
    gtk_window_new webkit_web_view_new
