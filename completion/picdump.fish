# fish completion for picdump
#
# Completes --check, --json, --frames, --html, --picture-limit=, --help and
# --version; GIF files, and folders on the way to them, for every other word.

# The GIF files and folders whose names begin with the word being completed.
function __picdump_gif_files
    for name in (commandline -ct)*
        if test -d $name
            printf '%s/\tfolder\n' $name
        else if string match -qi -- '*.gif' $name
            printf '%s\tGIF file\n' $name
        end
    end
end

complete -c picdump -l check -d 'Check each file: a line per problem, status 1 on an error'
complete -c picdump -l json -d 'Describe each file as a line of JSON'
complete -c picdump -l frames -d 'Print one line per image of each file'
complete -c picdump -l html -d 'Write an HTML page that shows each image as browsers compose it'
complete -c picdump -l picture-limit -x -d 'Mebibytes of pictures per file in the page (0: no limit)'
complete -c picdump -l help -d 'Print the help text and exit'
complete -c picdump -l version -d 'Print the version and exit'
complete -c picdump -x -a '(__picdump_gif_files)'
