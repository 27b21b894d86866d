# The ABI header writes its contracts as plain C comments; Doxygen takes them as documentation
# once they open like its own: a comment on a line of its own documents what follows, one after
# code documents that line's member.
s|^\([[:space:]]*\)/\*\([^*]\)|\1/**\2|
s|\([^[:space:]/][^/]*\)/\*\([^*]\)|\1/**<\2|
