/// trellic-lint: hot-path
/// trellic-lint: hot-path-realloc-free
fn f() { let v = Vec::with_capacity(4); v.clone().push(1); Box::new(format!("")); }
