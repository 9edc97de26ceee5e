# Every target of the project builds with the same strict warnings.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Werror -Wpedantic -Wshadow
                                                  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                                                  -Woverloaded-virtual -Wnull-dereference)
