// A shared library that exports nothing, to stand in for a crypto library that lacks what is needed.
