# fish completion for flipbook
#
# Completes the option letters with a hint for their values, the long
# options (--speed, --offset, --clear, --stills, --squeeze, --allow-growth, --help, --version); file names after -o and for every other word that is not an
# option's value; parameter files after "@"; and "anim.gif[" to the selection
# of every image, "anim.gif[*]".

# The word being completed names a parameter file.
function __flipbook_at_word
    string match -q -- '@*' (commandline -ct)
end

# Parameter files: the file names that complete the word after its "@".
function __flipbook_parameter_files
    set -l path (string sub -s 2 -- (commandline -ct))
    for name in $path*
        if test -d $name
            printf '@%s/\tfolder\n' $name
        else
            printf '@%s\tparameter file\n' $name
        end
    end
end

# The word being completed is the name of a file and an opening bracket: the
# start of a selection of its images.
function __flipbook_selection_word
    set -l word (string trim -l -c "'\"" -- (commandline -ct))
    string match -q -- '*[' $word; or return 1
    test -f (string sub -e -1 -- $word)
end

complete -c flipbook -s b -x -d 'Background colour index (default 0)'
complete -c flipbook -s c -x -d 'Comment added to the output'
complete -c flipbook -s g -x -d 'Frame whose palette is the global one (default 1)'
complete -c flipbook -s n -x -d 'Looping extension: loop count, 0 for ever'
complete -c flipbook -s o -r -F -d 'Output file name (default flipbook.gif)'
complete -c flipbook -s d -x -d 'Delays in 1/100 s: n:n:n..., \'d*r\' for r frames, \'d*\' for all'
complete -c flipbook -s r -x -d 'Disposal: n:n:n..., 0/1 none, 2 background, 3 restore'
complete -c flipbook -s x -x -d 'X positions: n:n:n... (default 0)'
complete -c flipbook -s y -x -d 'Y positions: n:n:n... (default 0)'
complete -c flipbook -s l -x -d 'Frames with a local palette: f,f,f..., ranges a-b'
complete -c flipbook -s u -x -d 'Frames that wait for user input: f,f,f..., ranges a-b'
complete -c flipbook -s v -d 'Print a summary of the run first'
complete -c flipbook -l speed -x -d 'Scale every delay by 1/factor: 2 twice as fast, 0.5 half speed'
complete -c flipbook -l offset -x -d 'Move the images of the next NAME[SEL] by x,y'
complete -c flipbook -l clear -d 'Start the next NAME[SEL] over a cleared screen'
complete -c flipbook -l stills -d 'Write every frame as a GIF of its own'
complete -c flipbook -s h -d 'Print the help text and exit'
complete -c flipbook -l allow-growth -d 'Let rebuilt frames make the output over ten times the bytes of its images'
complete -c flipbook -l help -d 'Print the help text and exit with status 0'
complete -c flipbook -l squeeze -d 'Write the smallest file that plays exactly the same'
complete -c flipbook -l version -d 'Print the version and exit'
complete -c flipbook -n __flipbook_at_word -x -a '(__flipbook_parameter_files)'
complete -c flipbook -n __flipbook_selection_word -x -a '(commandline -ct)"*]	every image"'
