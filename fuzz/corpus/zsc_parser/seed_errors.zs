*SYSTEM_START
x = = 1
set_layer(opacity = 300
"open
}
global int
/* unclosed
