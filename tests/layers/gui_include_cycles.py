#!/usr/bin/env python3
"""Prints each circle of folders in the desktop library's include graph, one line per strongly
connected component of more than one folder (its folders, sorted). Each folder under gui/ is a
node; an include "gui/<folder>/<file>" of a file in another folder is an edge. Prints nothing
when the folders form no circle. Usage: gui_include_cycles.py CHECKOUT"""
import os
import re
import sys

INCLUDE = re.compile(r'#include\s+"gui/([^"]+)/[^/"]+"')


def folder_edges(gui):
    edges = {}
    for directory, _, files in os.walk(gui):
        source = os.path.relpath(directory, gui)
        if source == '.' or source.split(os.sep)[0] == 'assets':
            continue
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            with open(os.path.join(directory, name), errors='replace') as text:
                for match in INCLUDE.finditer(text.read()):
                    if match.group(1) != source:
                        edges.setdefault(source, set()).add(match.group(1))
    return edges


def circles(edges):
    """Tarjan's strongly connected components, without recursion."""
    nodes = sorted(set(edges) | {t for targets in edges.values() for t in targets})
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = 0
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, targets = work[-1]
            advanced = False
            for target in targets:
                if target not in index:
                    index[target] = low[target] = counter
                    counter += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(edges.get(target, ())))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return sorted(found)


def main():
    if len(sys.argv) != 2:
        sys.exit('Usage: gui_include_cycles.py CHECKOUT')
    gui = os.path.join(sys.argv[1], 'gui')
    if not os.path.isdir(gui):
        sys.exit(f'The folder {gui} does not exist.')
    for component in circles(folder_edges(gui)):
        print(' '.join(component))


if __name__ == '__main__':
    main()
