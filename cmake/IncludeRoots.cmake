# The levels of the build, enforced by the include path: a target sees the headers of its own
# folder and of the libraries it links, nothing else. There is no include of the source root.
# Each folder has an include root of its own in the build tree, include/<folder>/, holding
# one link <folder> to the source folder, so that "monitor/DeviceItem.h" names the same
# header everywhere but is found only by a target whose link graph reaches a library of
# monitor/. A library hands its folder's root on (PUBLIC); a program or test keeps its
# own folder's to itself (PRIVATE). The unit is the folder: two libraries of one folder
# (mapmodel and map, toolscore and tools...) see each other's headers, and the libraries'
# own links keep the lower one from using the upper one's code.

# The include root of <folder> (a path under the source root) into <out>, made on first use.
function(korrimat_include_root folder out)
    string(REPLACE "/" "_" name "${folder}")
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    set(link ${root}/${folder})
    if(NOT IS_SYMLINK ${link})
        get_filename_component(parent ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

# korrimat_folder_headers(<target> [PUBLIC|PRIVATE|INTERFACE]): <target> sees the headers of the
# folder it is declared in, and so (PUBLIC, the default) does whatever links it.
function(korrimat_folder_headers target)
    set(scope PUBLIC)
    if(ARGC GREATER 1)
        set(scope ${ARGV1})
    endif()
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    korrimat_include_root(${folder} root)
    target_include_directories(${target} ${scope} ${root})
endfunction()
