# The benchmark's workloads, sourced by bench/run.sh and bench/portable.sh
# from inside the data folder, with $make_frames set.

# workload NAME WIDTH HEIGHT COUNT SEED: NAME/000000.gif ... and the list
# NAME.list of their names in frame order. Kept between runs while its
# parameters match.
workload() {
    local name=$1 stamp="$2x$3x$4 seed $5"
    if [ "$(cat "$name.stamp" 2>/dev/null)" != "$stamp" ]; then
        echo "generating $name: $4 frames of $2x$3"
        rm -rf "$name" "$name.list" "$name.stamp"
        mkdir "$name"
        "$make_frames" "$name" "$2" "$3" "$4" "$5"
        (cd "$name" && ls) | sed "s|^|$name/|" > "$name.list"
        echo "$stamp" > "$name.stamp"
    fi
}

# Case (c): one parameter file names all 100,000 frames and sets a delay and an
# x position for every frame (value lists with repeats) and a local palette
# for frames 1 to 32,000.
write_case_c_parameters() {
    {
        echo "-o out_c.gif"
        echo "-d 5*30000:7*30000:9*30000:11*10000"
        echo "-x 1*25000:2*25000:3*25000:4*25000"
        echo "-l 1-32000"
        cat c.list
    } > c.txt
}

# Case (f): one animation of 1,000 images of 100x100, made by flipbook from
# single frames with a delay on each and a looping extension, for the edits
# that take images from an animation. Kept between runs while it exists.
write_case_f_animation() {
    if [ ! -s anim_f.gif ]; then
        workload f 100 100 1000 6
        "$flipbook" -d 10* -n 0 -o anim_f.gif $(tr '\n' ' ' < f.list) 2> /dev/null
    fi
}

# The frames of cases (a), (b) and (c), and the parameter file of (c).
make_frame_workloads() {
    workload a 800 600 200 1
    workload b 16 16 5000 2
    workload c 4 4 100000 3
    write_case_c_parameters
}
