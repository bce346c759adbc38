int i
*SYSTEM_START
loop 3 {
  loop {
    *inner
    if i { break 2 } else if i == 2 { continue } else { leave }
  }
}
while i < 10 { i += 1; again }
jump ("SYSTEM" + "_START")
call sub(1, 2.5, "x")
*sub
return 1, 2.0, "y"
