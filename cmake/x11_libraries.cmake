# The X11 libraries of the query window, as the targets TVK::X11, TVK::Xext, TVK::Xt, TVK::Xmu
# and TVK::Xaw. They are linked the ordinary way: a window program maps them at start anyway.
find_package(PkgConfig REQUIRED)
foreach(module IN ITEMS x11 xext xt xmu xaw7)
  pkg_check_modules(TVK_PC_${module} REQUIRED IMPORTED_TARGET GLOBAL ${module})
endforeach()
add_library(TVK::X11 ALIAS PkgConfig::TVK_PC_x11)
add_library(TVK::Xext ALIAS PkgConfig::TVK_PC_xext)
add_library(TVK::Xt ALIAS PkgConfig::TVK_PC_xt)
add_library(TVK::Xmu ALIAS PkgConfig::TVK_PC_xmu)
add_library(TVK::Xaw ALIAS PkgConfig::TVK_PC_xaw7)
