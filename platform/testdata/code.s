# The one instruction of the fixture images: they are read, never run.
    .text
    .globl start
start:
    ret
