# Warnings on for everything the project compiles, and sanitizers when asked for.
add_compile_options(-Wall -Wextra)
if(TVK_SANITIZE)
  add_compile_options(-fsanitize=${TVK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TVK_SANITIZE})
endif()
