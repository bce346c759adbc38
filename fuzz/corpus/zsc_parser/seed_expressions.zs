int i = 3
real r = 1.5
text t = "ab"
int a[3][4]
*SYSTEM_START
i = (i + 2) * -i % 7 ^ ~i | 3 & 1
r = r / 0.5 - i
t = t + i + text(r) + "\n\\"
if i >= 2 && t != "x" || !i { i = a[2][1] }
