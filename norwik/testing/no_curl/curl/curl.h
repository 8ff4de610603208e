// Stands first on the include path of the header check in CMakeLists.txt:
// a header that reaches libcurl fails to compile there.
#error "this header must compile without libcurl"
