# Turns the --help text of korvane-cli into the body of a manual page, so the page says what
# the program says. It reads the layout CLI11 prints:
#   text up to "Usage: ..."           the description, then the synopsis
#   "Heading:" at column 0            a section (OPTIONS, COMMANDS, EXIT STATUS, ...)
#   a lone word at column 0           a command, in a section of commands
#   "  TAG    what it is"             an entry: an option, an argument, a status, a region
#   "  Label:" indented               the entries of a command that follow (Arguments, Options)
#   any other line                    running text
# Every line of the help lands somewhere in the page; none is dropped.
#   awk -v name=korvane-cli -f help2roff.awk help.txt

function trim(s) {
  sub(/^[ \t]+/, "", s)
  sub(/[ \t]+$/, "", s)
  return s
}

# Backslashes kept, a leading dot or quote not taken for a request, and the minus of an
# option (a "-" at the start of a word) a real minus, so it can be copied from the page.
function esc(s,    out, i, c, prev) {
  gsub(/\\/, "\\e", s)
  out = ""
  prev = " "
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "-" && index(" (`,[|-", prev) > 0)
      out = out "\\-"
    else
      out = out c
    prev = c
  }
  if (out ~ /^[.']/) out = "\\&" out
  return out
}

# An entry's tag: options in bold and their value names in italics; argument names (upper
# case) in italics; anything else (a status number) in bold.
function tag(s,    n, parts, i, out, w, alts, k, a) {
  n = split(s, parts, " ")
  out = ""
  for (i = 1; i <= n; i++) {
    w = parts[i]
    if (w ~ /^-/) {
      # "-h,--help": each spelling in bold
      k = split(w, alts, ",")
      w = ""
      for (a = 1; a <= k; a++) w = w (a > 1 ? ", " : "") "\\fB" esc(alts[a]) "\\fR"
    } else if (w ~ /^[A-Z][A-Z0-9_|.]*$/ || w ~ /^\[/) {
      w = "\\fI" esc(w) "\\fR"
    } else {
      w = "\\fB" esc(w) "\\fR"
    }
    out = out (i > 1 ? " " : "") w
  }
  return out
}

function indent_of(s) {
  match(s, /^ */)
  return RLENGTH
}

# A command is printed once it is complete: its synopsis needs its arguments and options.
function flush_command() {
  if (cmd == "") return
  print ".TP"
  print "\\fB" esc(cmd) "\\fR" (cmd_synopsis == "" ? "" : " " cmd_synopsis)
  print cmd_body
  if (cmd_entries != "") {
    print ".RS"
    printf "%s", cmd_entries
    print ".RE"
  }
  cmd = ""
}

function entry(t, what) {
  return ".TP\n" tag(t) "\n" esc(what) "\n"
}

BEGIN {
  state = "description"  # description, section, command
  description = ""
  synopsis = ""
  cmd = ""
  sections_open = 0
  pending_pp = 0
}

/^Usage: / {
  synopsis = substr($0, 8)
  print ".SH NAME"
  print esc(name) " \\- " esc(summary)
  print ".SH SYNOPSIS"
  print tag(synopsis)
  print ".SH DESCRIPTION"
  print esc(description)
  state = "section"
  next
}

state == "description" {
  description = description (description == "" ? "" : "\n") trim($0)
  next
}

/^[ \t]*$/ {
  pending_pp = 1
  next
}

# A heading at column 0.
/^[^ ].*:$/ {
  flush_command()
  heading = toupper(substr($0, 1, length($0) - 1))
  print ".SH " heading
  in_commands = (heading == "COMMANDS")
  pending_pp = 0
  state = "section"
  next
}

# A command: a lone word at column 0 in a section of commands.
in_commands && /^[a-z][a-z0-9-]*$/ {
  flush_command()
  cmd = $0
  cmd_body = ""
  cmd_entries = ""
  cmd_synopsis = ""
  cmd_label = ""
  state = "command"
  pending_pp = 0
  next
}

# Running text or a table row at column 0 ends a command.
/^[^ ]/ {
  flush_command()
  state = "section"
  gap = match($0, /[^ ]  +[^ ]/)
  if (gap) {
    printf "%s", entry(substr($0, 1, gap), trim(substr($0, gap + 1)))
  } else {
    if (pending_pp) print ".PP"
    print esc($0)
  }
  pending_pp = 0
  next
}

{
  line = $0
  text = trim(line)
  # An entry: a tag, two spaces or more, what it is.
  gap = match(text, /[^ ]  +[^ ]/)
  if (gap) {
    t = substr(text, 1, gap)
    what = trim(substr(text, gap + 1))
  }
  if (state == "command") {
    if (text ~ /:$/ && !gap) {
      cmd_label = substr(text, 1, length(text) - 1)
    } else if (gap) {
      cmd_entries = cmd_entries entry(t, what)
      if (cmd_label == "Options")
        cmd_synopsis = cmd_synopsis (cmd_synopsis == "" ? "" : " ") "[" tag(t) "]"
      else
        cmd_synopsis = cmd_synopsis (cmd_synopsis == "" ? "" : " ") tag(t)
    } else if (cmd_entries != "") {
      cmd_entries = cmd_entries
    } else {
      cmd_body = cmd_body (cmd_body == "" ? "" : "\n") esc(text)
    }
    next
  }
  pending_pp = 0
  if (gap) {
    printf "%s", entry(t, what)
  } else {
    # The continuation of the entry above, or a line of text.
    print esc(text)
  }
}

END {
  flush_command()
  if (synopsis == "") {
    print "help2roff: no \"Usage:\" line in the help" > "/dev/stderr"
    exit 1
  }
}
