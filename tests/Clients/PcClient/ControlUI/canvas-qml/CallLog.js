.pragma library

// Reads the recording session logic's call records: each entry is
// {name, args}.

function named(logic, name) {
    var found = []
    var calls = logic.callRecords
    for (var i = 0; i < calls.length; ++i) {
        if (calls[i].name === name)
            found.push(calls[i].args)
    }
    return found
}

function names(logic) {
    var list = []
    var calls = logic.callRecords
    for (var i = 0; i < calls.length; ++i)
        list.push(calls[i].name)
    return list
}
