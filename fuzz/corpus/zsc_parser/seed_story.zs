// the start
global int score = 10
int counter
real speed = 1.5
text name = "太郎"
int grid[3][4] = 7

*SYSTEM_START
score += 5
counter = score * 2 + grid[2][1]
name = "名前: " + name + score
if score > 10 {
  counter = 1
} else if score == 3 {
  counter = 2
} else {
  counter = 3
}
loop 3 {
  counter += loop_count
  if counter > 100 { break }
}
while counter < 10 {
  counter += 1
}
set_layer(path = "bg", picture = "bg01", order = 1, opacity += 10)
「こんにちは」と{name}は言った。
> Second line.@
call sub(1, 2.5, "x")
wait 30
wait 500 ms
jump SYSTEM_START

*sub
return call_int[1] + 1, "done"
