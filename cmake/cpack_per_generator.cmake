# Read by cpack once for each generator. The Debian packages' install rules give their paths
# from the root (usr/..., etc/..., lib/systemd/...), where Debian's own prefix would be /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
