int w
*SYSTEM_START
set_layer(path = "bg", picture = "bg01", order = 1, opacity -= 16)
get_layer(path = "bg", width, result = w)
sound_set(path = "bgm", file = "a", play = 1, volume = 200)
wait 30
wait 500 ms
dim w
quit()
