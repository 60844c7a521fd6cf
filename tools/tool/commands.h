#pragma once
// The subcommands of ondrelle-tool. Each takes the arguments after its own name
// (argv[0] is the command name), prints its own --help, and returns the exit status.

int cmd_pack(int argc, char** argv);
int cmd_list(int argc, char** argv);
int cmd_extract(int argc, char** argv);
int cmd_image(int argc, char** argv);
int cmd_make_assets(int argc, char** argv);
int cmd_make_music(int argc, char** argv);
int cmd_sprite_scene(int argc, char** argv);
int cmd_scene(int argc, char** argv);
