// libVXSSip.so: the C interface lives in the core library, linked whole.
