// The layer commands of scripts: set_layer (command 1), delete_layer (3) and get_layer (4).
//
// They build, change, query and remove the layer tree under W0 on the frame thread, through the
// object tree, the layer records and dirty marking; pictures come from the picture loader.
#pragma once

// Registers set_layer, delete_layer and get_layer with set_command_handler.
void bind_layer_commands();

// The handlers themselves (0 = continue, -1 after a reported error).
int set_layer();
int delete_layer();
int get_layer();

// The handlers' work on arguments already decoded into argument_slots (the handlers above decode and
// then call these; tests fill the slots themselves).
int set_layer_decoded();
int delete_layer_decoded();
int get_layer_decoded();
