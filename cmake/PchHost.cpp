// The translation unit that builds the tree's precompiled headers.
