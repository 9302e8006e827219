// Compiled first into every unit of the core: the desktop's libraries belong to the shell and
// the platform backends. Naming one of these functions (as their headers do) stops the build.
#pragma once
#pragma GCC poison XOpenDisplay xcb_connect wl_display_connect gtk_init gtk_window_new webkit_web_view_new
