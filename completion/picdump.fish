# fish completion for picdump
#
# Completes --check, --json, --help and --version; GIF files, and folders on
# the way to them, for every other word.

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
complete -c picdump -l help -d 'Print the help text and exit'
complete -c picdump -l version -d 'Print the version and exit'
complete -c picdump -x -a '(__picdump_gif_files)'
