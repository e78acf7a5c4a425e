# Draws the first changes of a korvane-cli --trace (a Value Change Dump) as a timing
# diagram in text, one column per moment at which a line changed, so that the example in
# doc/protocol.md is what the program really puts on the wire (tests/doc checks it).
#   awk -v columns=19 -f doc/trace-diagram.awk trace.vcd
# Levels are the port's: high (‾) is a line at rest, low (_) a line asserted. Only the order
# of the changes is drawn, not their times, which differ from run to run.
BEGIN {
  if (columns == "") columns = 19
  n = split("data_out clock_out handshake_in data_in", order, " ")
  label["data_out"] = "data-out     D0  pin 2 "
  label["clock_out"] = "clock-out    D1  pin 3 "
  label["handshake_in"] = "handshake-in PE  pin 12"
  label["data_in"] = "data-in      Sel pin 13"
  blocks = 0
}
$1 == "$var" { name[$4] = $5; next }
/^#/ { blocks++; next }
/^[01]/ && blocks > 0 { at[name[substr($0, 2)], blocks] = substr($0, 1, 1) }
END {
  # Each line keeps its level until it changes; a console line reads nothing until the PC's
  # first sample of it, and was at rest (high) before.
  for (i = 1; i <= n; i++) {
    line = order[i]
    last = 1
    for (b = 1; b <= blocks; b++) {
      if ((line, b) in at) last = at[line, b]
      else at[line, b] = last
    }
  }
  # The columns: the first moment, then every moment at which a line shows a change.
  count = 0
  for (b = 1; b <= blocks && count < columns; b++) {
    keep = b == 1
    for (i = 1; i <= n && !keep; i++) keep = at[order[i], b] != at[order[i], b - 1]
    if (keep) column[++count] = b
  }
  # Above the columns: which bit of the byte each change of clock-out sends (P: the parity
  # bit), and "ak" where handshake-in answers it.
  split("b7 b6 b5 b4 b3 b2 b1 b0 P", bit, " ")
  k = 0
  head = sprintf("%-27s", "")
  for (c = 2; c <= count; c++) {
    now = column[c]
    before = column[c - 1]
    if (at["clock_out", now] != at["clock_out", before]) mark = (++k in bit) ? bit[k] : ""
    else if (at["handshake_in", now] != at["handshake_in", before]) mark = "ak"
    else mark = ""
    head = head sprintf("%-3s", mark)
  }
  sub(/ +$/, "", head)
  print head
  for (i = 1; i <= n; i++) {
    line = order[i]
    row = label[line] " "
    for (c = 1; c <= count; c++) {
      now = at[line, column[c]]
      before = c > 1 ? at[line, column[c - 1]] : now
      if (now == before) row = row (now == 1 ? "‾‾‾" : "___")
      else row = row (now == 1 ? "/‾‾" : "\\__")
    }
    print row
  }
}
