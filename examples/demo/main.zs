// The demo game: a morning scene, two characters, typed story text in a message window, a wipe to
// night. Click, Enter or Space goes on; Ctrl held skips. Pictures are drawn by make_pictures.py.
global int rounds = 0

*SYSTEM_START
set_text_style(slot = 0, size = 24, colour_top = #FFFFFF, colour_bottom = #C8D8FF, smooth = 1)
set_layer(path = "bg", picture = "pictures/sky", order = 1)
set_layer(path = "msgbox", picture = "pictures/window", order = 10, x = 20, y = 430, opacity = 0)
set_layer(path = "msgtext", picture = "pictures/text_area", order = 11, x = 40, y = 445)
message_set(layer = "msgtext", mode = 1, char_delay = 45, end_wait = 1, end_page = 1, continue_key_1 = 1, continue_key_2 = 13, continue_key_3 = 32, skip_key_1 = 17)

*story
rounds += 1
call fade_in("msgbox")
春の朝。丘の上に、ふたりの姿が見えた。@

set_layer(path = "aki", picture = "pictures/aki", order = 5, x = 110, y = 120, opacity = 0)
call fade_in("aki")
「おはよう！　今日はいい天気だね。」@

set_layer(path = "haru", picture = "pictures/haru", order = 6, x = 430, y = 120, opacity = 0)
call fade_in("haru")
「うん。でも、夜になったら星を見に行こうよ。」
「約束だよ？」@

// A wipe to night through the mask picture, stepped over the frames.
set_layer(path = "wipe", picture = "pictures/wipe", order = 0, visible = 0)
set_layer(path = "night", picture = "pictures/night", order = 2, mask = "wipe", mask_level = 0, mask_softness = 64)
loop 32 {
  set_layer(path = "night", mask_level += 8)
  wait 1
}
set_layer(path = "aki", blend = 2)
set_layer(path = "haru", blend = 2)
そして夜。空いっぱいの星が、ふたりを照らしていた。@

> ZEPRA demo, round {rounds}: the story starts again.@
delete_layer(path = "night")
delete_layer(path = "wipe")
delete_layer(path = "aki")
delete_layer(path = "haru")
set_layer(path = "msgbox", opacity = 0)
jump story

// Fades a layer in over sixteen frames.
*fade_in
loop 16 {
  set_layer(path = call_text[1], opacity += 16)
  wait 1
}
return
