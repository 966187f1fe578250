#!/usr/bin/env python3
"""Reference model of the merge sort, written from its description.

Reads cases from standard input, one a line: a mode letter ('q' for the
plain sort, 's' for the stable one), then the keys of the elements.  For
each case prints one line: the original indices of the elements in their
sorted order, a '|', then every comparator call as the pair of original
indices passed (first argument, second argument), in call order.

The comparator says "a sorts before b" exactly when key(a) < key(b).
"""

import sys

# Compare-exchange pairs of the leaf networks, applied in order.
NETWORKS = {
    2: [(0, 1)],
    3: [(0, 1), (1, 2), (0, 1)],
    4: [(0, 1), (2, 3), (0, 2), (1, 3), (1, 2)],
    5: [(0, 1), (3, 4), (2, 4), (2, 3), (0, 3), (1, 4), (0, 2), (1, 3), (1, 2)],
}


def model_sort(keys, stable):
    calls = []

    def before(a, b):
        calls.append((a, b))
        return keys[a] < keys[b]

    nlim = 3 if stable else 5

    def netsort(e):
        e = list(e)
        for p, q in NETWORKS[len(e)]:
            # Exchange exactly when the element at q sorts before the one at p.
            if before(e[q], e[p]):
                e[p], e[q] = e[q], e[p]
        return e

    def mergesort(seq):
        n = len(seq)
        if n <= nlim:
            return netsort(seq)
        nl = n // 2
        right = mergesort(seq[nl:])
        left = mergesort(seq[:nl])
        if not before(right[0], left[-1]):
            return left + right
        out = []
        i = j = 0
        while True:
            if before(right[j], left[i]):
                out.append(right[j])
                j += 1
                if j == len(right):
                    return out + left[i:]
            else:
                out.append(left[i])
                i += 1
                if i == len(left):
                    return out + right[j:]

    ids = list(range(len(keys)))
    if len(ids) < 2:
        return ids, calls
    return mergesort(ids), calls


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        mode, keys = words[0], [int(w) for w in words[1:]]
        perm, calls = model_sort(keys, mode == "s")
        flat = [str(x) for pair in calls for x in pair]
        print(" ".join(str(i) for i in perm) + " | " + " ".join(flat))


if __name__ == "__main__":
    main()
