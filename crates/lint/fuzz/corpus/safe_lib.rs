//! Alpha: the safe core.
//! Safety classification: **SAFE**

pub mod broken;
pub mod hot;

pub struct Holder {
    pub error: Box<dyn std::error::Error + Send + Sync>,
}

pub fn first(values: &[u8]) -> u8 {
    *values.first().unwrap()
}

pub fn walk(depth: u32) -> u32 {
    if depth == 0 { 0 } else { walk(depth - 1) + 1 }
}

/// trellic-lint: recursion-depth 16
pub fn bounded(depth: u32) -> u32 {
    if depth == 0 { 0 } else { bounded(depth - 1) }
}

pub fn ping(n: u32) -> u32 {
    if n == 0 { 0 } else { pong(n - 1) }
}

pub fn pong(n: u32) -> u32 {
    if n == 0 { 0 } else { ping(n - 1) }
}

#[cfg(test)]
mod tests {
    #[test]
    fn unwraps_freely() {
        Some(1).unwrap();
        todo!();
    }
}
