#!/usr/bin/env python3
# The public member functions a class declares in its own body, for figures of how wide a
# part of the engine is.
# The rule: every declaration at the class's own brace level in a public section whose declarator
# has a parameter list: overloads count one each, inline bodies count; constructors,
# destructors, "= delete" declarations, friends, nested types' members, data members and Qt
# signals are not counted.
# Usage: public-members.py HEADER CLASS [-v]   (-v lists the names)
import re, sys
text = open(sys.argv[1]).read()
name = sys.argv[2]
text = re.sub(r'//[^\n]*', '', text)
text = re.sub(r'\bQ_OBJECT\b', '', text)
text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
m = re.search(r'\b(class|struct)\s+' + name + r'\b[^;{]*\{', text)
if not m:
    sys.exit(f'no class {name}')
i = m.end()
access = 'public' if m.group(1) == 'struct' else 'private'
depth = 1
stmt = ''
count = 0
names = []
def flush(s):
    global count
    s = ' '.join(s.split())
    if access != 'public' or not s or '(' not in s:
        return
    if s.startswith(('friend ', 'using ', 'typedef ', 'static_assert', 'Q_')):
        return
    head = s.split('(')[0]
    if re.search(r'=\s*delete', s):
        return
    if '=' in head and 'operator' not in head:
        return  # a data member with an initializer
    last = head.split()[-1] if head.split() else ''
    if last.lstrip('~') in (name,) or last.startswith('~'):
        return
    count += 1
    names.append(last)
while i < len(text) and depth > 0:
    c = text[i]
    if depth == 1:
        mm = re.match(r'\s*(public|private|protected|signals|Q_SIGNALS|public\s+slots|private\s+slots)\s*:(?!:)', text[i:])
        if mm and not stmt.strip():
            a = mm.group(1)
            access = 'public' if a in ('public', 'public slots') else ('signals' if 'signals' in a.lower() else 'other')
            i += mm.end()
            continue
    if c == '{':
        if depth == 1:
            # a body at class level: a function's or a nested type's
            s = ' '.join(stmt.split())
            if re.match(r'^(enum|struct|class|union)\b', s) or '(' not in s:
                nested = True
            else:
                nested = False
            body_start_stmt = stmt
        depth += 1
        stmt += c
    elif c == '}':
        depth -= 1
        stmt += c
        if depth == 1:
            s = ' '.join(body_start_stmt.split())
            if not (re.match(r'^(enum|struct|class|union)\b', s) or '(' not in s):
                # an inline function body ends the declaration
                flush(body_start_stmt)
                stmt = ''
    elif c == ';' and depth == 1:
        if stmt.strip() and not re.match(r'^\s*(enum|struct|class|union)\b', stmt):
            flush(stmt)
        stmt = ''
    else:
        if depth == 1 or True:
            stmt += c
    i += 1
print(count)
if '-v' in sys.argv:
    print('\n'.join(names))
